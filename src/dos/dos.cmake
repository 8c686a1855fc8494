# KORVAND2.COM: the show's own sources and the DOS layer, built by the system
# g++ in 16-bit mode into a tiny-model .COM. KORVTEST.COM is the same program
# with the layer's logging of port writes and screens, for the tests; KORVOLD.COM
# the same program as it starts on a CPU older than the 386, for the tests too;
# KORVPROF.COM logs where each timer interrupt came as well, for
# bench/dos_profile.sh.
set(KORVAND_DOS_FLAGS -std=c++20 -m16 -march=i386 -O2 -ffreestanding -fno-pic -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables
    -fno-stack-protector -mpreferred-stack-boundary=2 -Wall -Wextra)
if(KORVAND_WERROR)
  list(APPEND KORVAND_DOS_FLAGS -Werror)
endif()
set(KORVAND_DOS_LD ${CMAKE_SOURCE_DIR}/src/dos/korvand2.ld)

# The directory's options (sanitizers among them) are for the native build only.
function(korvand_dos_target target)
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${KORVAND_DOS_FLAGS}" LINK_OPTIONS "")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${KORVAND_GEN_DIR})
endfunction()

add_library(korvand_dos_show OBJECT ${KORVAND_SHOW_SOURCES} ${KORVAND_GENERATED})
korvand_dos_target(korvand_dos_show)
add_dependencies(korvand_dos_show korvand_generated)

# korvand_dos_com(NAME SOURCE...): NAME.COM from the sources and the DOS layer,
# linked like KORVAND2.COM. The target is named after the .COM; the linked ELF
# beside it keeps the symbols for objdump.
set(KORVAND_DOS_LAYER ${CMAKE_SOURCE_DIR}/src/dos/pc_dos.cpp ${CMAKE_SOURCE_DIR}/src/dos/console.cpp
    ${CMAKE_SOURCE_DIR}/src/dos/start.cpp)
function(korvand_dos_com name)
  add_executable(${name}.COM ${KORVAND_DOS_LAYER} ${ARGN})
  korvand_dos_target(${name}.COM)
  set_target_properties(${name}.COM PROPERTIES OUTPUT_NAME ${name} SUFFIX .elf LINK_DEPENDS ${KORVAND_DOS_LD}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_OPTIONS "-m16;-nostdlib;-static;-Wl,--build-id=none;-Wl,--no-warn-rwx-segments;-Wl,-T,${KORVAND_DOS_LD};-Wl,-Map,${CMAKE_BINARY_DIR}/${name}.map")
  add_custom_command(TARGET ${name}.COM POST_BUILD
    COMMAND objcopy -O binary $<TARGET_FILE:${name}.COM> ${CMAKE_BINARY_DIR}/${name}.COM
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${name}.COM)
endfunction()

foreach(variant KORVAND2 KORVTEST KORVOLD KORVPROF)
  korvand_dos_com(${variant} $<TARGET_OBJECTS:korvand_dos_show>)
endforeach()
foreach(variant KORVTEST KORVPROF)
  target_sources(${variant}.COM PRIVATE src/dos/log.cpp)
  target_compile_definitions(${variant}.COM PRIVATE KORVAND_DOS_LOG)
endforeach()
target_compile_definitions(KORVOLD.COM PRIVATE KORVAND_DOS_OLD_CPU)
target_compile_definitions(KORVPROF.COM PRIVATE KORVAND_DOS_PROFILE)
set_target_properties(KORVPROF.COM PROPERTIES EXCLUDE_FROM_ALL ON)

# KORVAND2.ZIP: the program as DOS users get it, with its FILE_ID.DIZ and
# README.TXT.
file(GLOB KORVAND_RELEASE_TEXTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/dos/release/*)
set(KORVAND_RELEASE_SCRIPT ${CMAKE_SOURCE_DIR}/src/dos/release.cmake)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/KORVAND2.ZIP.stamp
  COMMAND ${CMAKE_COMMAND} -DCOM=${CMAKE_BINARY_DIR}/KORVAND2.COM -DZIP=${CMAKE_BINARY_DIR}/KORVAND2.ZIP
          -P ${KORVAND_RELEASE_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/KORVAND2.ZIP.stamp
  BYPRODUCTS ${CMAKE_BINARY_DIR}/KORVAND2.ZIP
  DEPENDS KORVAND2.COM ${KORVAND_RELEASE_TEXTS} ${KORVAND_RELEASE_SCRIPT}
  VERBATIM)
add_custom_target(KORVAND2.ZIP ALL DEPENDS ${CMAKE_BINARY_DIR}/KORVAND2.ZIP.stamp)
