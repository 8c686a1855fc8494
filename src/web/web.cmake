# The web page: the show, the emulated PC and the renderer compiled by
# Emscripten into one WebAssembly module, beside the page's own files, in
# ${CMAKE_BINARY_DIR}/web. Target `web`, not part of `all`: ./play.sh --web and
# ./test.sh build it; `web_zip` packs that folder as korvand2-web.zip, to put
# on any static web host. The FM core's source comes from the npm package
# @malvineous/opl (npm ci at the top folder); the art converters run natively.
find_program(KORVAND_EMXX em++)
set(KORVAND_DBOPL_DIR ${CMAKE_SOURCE_DIR}/node_modules/@malvineous/opl/src)
set(KORVAND_WEB OFF)
if(NOT KORVAND_EMXX OR NOT EXISTS ${KORVAND_DBOPL_DIR}/dbopl.cpp)
  add_custom_target(web
    COMMAND ${CMAKE_COMMAND} -E echo "the web page needs em++ (Debian: emscripten) and the npm packages (npm ci in ${CMAKE_SOURCE_DIR})"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()
set(KORVAND_WEB ON)

set(web_dir ${CMAKE_BINARY_DIR}/web)
set(web_obj_dir ${CMAKE_BINARY_DIR}/web_objects)
file(MAKE_DIRECTORY ${web_dir} ${web_obj_dir})
# Debian's Emscripten finds its acorn through NODE_PATH.
set(emxx ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${KORVAND_EMXX})
set(web_flags -std=c++20 -O2 -msimd128 -fexceptions -DKORVAND_FM_DBOPL=1
    -I${CMAKE_SOURCE_DIR}/src -I${KORVAND_GEN_DIR} -I${KORVAND_DBOPL_DIR})

set(web_sources ${KORVAND_SHOW_SOURCES} ${KORVAND_GENERATED} ${KORVAND_EMU_SOURCES}
    ${KORVAND_SHARED_SOURCES} ${KORVAND_SHARED_GENERATED} ${CMAKE_SOURCE_DIR}/src/web/web.cpp
    ${KORVAND_DBOPL_DIR}/dbopl.cpp)
set(web_objects "")
foreach(source ${web_sources})
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
  if(name MATCHES "^\\.\\.")
    file(RELATIVE_PATH name ${CMAKE_BINARY_DIR} ${source})
  endif()
  string(REGEX REPLACE "[/.]" "_" name ${name})
  set(object ${web_obj_dir}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${emxx} ${web_flags} -w -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "em++ ${name}"
    VERBATIM)
  list(APPEND web_objects ${object})
endforeach()

set(web_page "")
set(web_outputs ${web_dir}/korvand2.js ${web_dir}/korvand2.wasm)
foreach(file index.html page.js sound.js)
  list(APPEND web_page ${CMAKE_SOURCE_DIR}/src/web/${file})
  list(APPEND web_outputs ${web_dir}/${file})
endforeach()
add_custom_command(
  OUTPUT ${web_outputs}
  COMMAND ${emxx} -O2 -msimd128 -fexceptions ${web_objects} -o ${web_dir}/korvand2.js
          -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sMODULARIZE=1 -sEXPORT_NAME=korvand2
          -sEXPORTED_FUNCTIONS=_korvand_run,_korvand_extended_keys -sEXPORTED_RUNTIME_METHODS=ccall
          -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sFILESYSTEM=0
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${web_page} ${web_dir}
  DEPENDS ${web_objects} ${web_page}
  COMMENT "Linking the web page"
  VERBATIM)
add_custom_target(web DEPENDS ${web_outputs})

# The folder as a zip of one folder, korvand2-web/, to unpack on a web host.
set(KORVAND_WEB_ZIP ${CMAKE_BINARY_DIR}/korvand2-web.zip)
set(web_zip_dir ${CMAKE_BINARY_DIR}/web_zip)
file(MAKE_DIRECTORY ${web_zip_dir})
add_custom_command(
  OUTPUT ${KORVAND_WEB_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${web_zip_dir}/korvand2-web
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_zip_dir}/korvand2-web
  COMMAND ${CMAKE_COMMAND} -E copy ${web_outputs} ${web_zip_dir}/korvand2-web
  COMMAND ${CMAKE_COMMAND} -E tar cf ${KORVAND_WEB_ZIP} --format=zip korvand2-web
  WORKING_DIRECTORY ${web_zip_dir}
  DEPENDS ${web_outputs}
  COMMENT "Packing the web page into korvand2-web.zip"
  VERBATIM)
add_custom_target(web_zip DEPENDS ${KORVAND_WEB_ZIP})
