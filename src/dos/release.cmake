# cmake -DCOM=KORVAND2.COM -DZIP=KORVAND2.ZIP -P release.cmake
#
# Makes the zip DOS users get: the .COM, then the texts in release/, which are
# kept as UTF-8 with LF ends and go in as code page 437 with CR LF ends. The
# files are staged in ZIP.files and go in in this order, all with the same
# time, so the same inputs make the same zip.
set(texts FILE_ID.DIZ README.TXT)
set(release_time "2026-12-26 00:00:00")

set(stage ${ZIP}.files)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
get_filename_component(com_name ${COM} NAME)
configure_file(${COM} ${stage}/${com_name} COPYONLY)
set(names ${com_name})
foreach(name ${texts})
  set(text ${CMAKE_CURRENT_LIST_DIR}/release/${name})
  file(READ ${text} content)
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${stage}/${name}.utf8 "${content}")
  execute_process(COMMAND iconv -f UTF-8 -t CP437 ${stage}/${name}.utf8
    OUTPUT_FILE ${stage}/${name} ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${text} does not convert to code page 437: ${error}")
  endif()
  file(REMOVE ${stage}/${name}.utf8)
  list(APPEND names ${name})
endforeach()
# Fixed permissions and times, with the extra fields of Unix times and owners
# left out (-X), so that nothing of the build's moment or user goes in. A
# zip's DOS times are local times.
set(ENV{TZ} UTC)
foreach(name ${names})
  file(CHMOD ${stage}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
execute_process(COMMAND touch -d ${release_time} ${names} WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
# Written beside the final name and renamed, so a failed run leaves no zip.
file(REMOVE ${ZIP}.part)
execute_process(COMMAND zip -q -X -9 ${ZIP}.part ${names} WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${ZIP}.part)
  message(FATAL_ERROR "zip could not write ${ZIP}")
endif()
file(RENAME ${ZIP}.part ${ZIP})
