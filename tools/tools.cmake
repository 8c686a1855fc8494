# Converters from art/ to the show's constant arrays, run at build time.

# korvand_converter(NAME FILE VAR COMMENT SOURCES SOURCE... ARGS ARG...
#                   DEPENDS INPUT... [LIBRARIES LIBRARY...]):
# the tool NAME, built from SOURCES, writes the generated source FILE (under
# KORVAND_GEN_DIR) as `NAME FILE ARGS...` whenever it or one of its INPUTs
# changes; FILE joins the sources listed in VAR.
function(korvand_converter name file var comment)
  cmake_parse_arguments(PARSE_ARGV 4 C "" "" "SOURCES;ARGS;DEPENDS;LIBRARIES")
  set(file ${KORVAND_GEN_DIR}/${file})
  add_executable(${name}_tool ${C_SOURCES})
  set_target_properties(${name}_tool PROPERTIES OUTPUT_NAME ${name})
  target_include_directories(${name}_tool PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name}_tool PRIVATE ${C_LIBRARIES})
  add_custom_command(OUTPUT ${file} COMMAND ${name}_tool ${file} ${C_ARGS} DEPENDS ${name}_tool ${C_DEPENDS}
                     COMMENT ${comment} VERBATIM)
  set(${var} ${${var}} ${file} PARENT_SCOPE)
endfunction()

# The song sheet becomes song_order and song_patterns.
korvand_converter(song song.cpp KORVAND_GENERATED "Converting the song sheet"
  SOURCES ${CMAKE_SOURCE_DIR}/tools/song.cpp
  ARGS ${CMAKE_SOURCE_DIR}/art/song.txt DEPENDS ${CMAKE_SOURCE_DIR}/art/song.txt)

# Pictures: art/pictures/*.txt to crunched streams, in the show's order. The
# converter's core is a library so that the tests can crunch their own
# fixtures; it reads the pictures' characters through code page 437
# (shared/cp437.cpp, linked by the tool itself and by the tests).
add_library(korvand_crunch STATIC ${CMAKE_SOURCE_DIR}/tools/crunch.cpp)
target_include_directories(korvand_crunch PUBLIC ${CMAKE_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/src)
set(KORVAND_PICTURE_SOURCES "")
foreach(name portrait0 portrait1 portrait2 picture0 picture1 picture2 picture3 picture4 picture5)
  list(APPEND KORVAND_PICTURE_SOURCES ${CMAKE_SOURCE_DIR}/art/pictures/${name}.txt)
endforeach()
korvand_converter(crunch pictures.cpp KORVAND_GENERATED "Crunching the pictures"
  SOURCES ${CMAKE_SOURCE_DIR}/tools/crunch_main.cpp ${CMAKE_SOURCE_DIR}/src/shared/cp437.cpp
  ARGS ${KORVAND_PICTURE_SOURCES} DEPENDS ${KORVAND_PICTURE_SOURCES} LIBRARIES korvand_crunch)

# console-setup's VGA fonts become the renderer's 8x16 and 8x8 glyphs, indexed
# by code page 437 byte; each glyph comes from the first font (height:name) that
# draws it as its own. Compiled into what the hosts share, not the show.
find_package(ZLIB REQUIRED)
set(KORVAND_FONTS 16:FullGreek-VGA16 16:Uni2-VGA16 8:FullCyrSlav-VGA8 8:FullGreek-VGA8 8:Uni2-VGA8)
set(font_args "")
set(font_files "")
foreach(entry ${KORVAND_FONTS})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 height)
  list(GET parts 1 font)
  find_file(KORVAND_FONT_${font} ${font}.psf.gz PATHS /usr/share/consolefonts NO_DEFAULT_PATH REQUIRED)
  list(APPEND font_args ${height}:${KORVAND_FONT_${font}})
  list(APPEND font_files ${KORVAND_FONT_${font}})
endforeach()
korvand_converter(vga_font vga_font.cpp KORVAND_SHARED_GENERATED "Converting the VGA fonts"
  SOURCES ${CMAKE_SOURCE_DIR}/tools/vga_font.cpp ${CMAKE_SOURCE_DIR}/src/shared/cp437.cpp
  ARGS ${font_args} DEPENDS ${font_files} LIBRARIES ZLIB::ZLIB)

# The image sheets become the sprite images, the panel texture and the span pictures.
file(GLOB KORVAND_IMAGE_SHEETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/art/images/*.txt)
korvand_converter(images images.cpp KORVAND_GENERATED "Converting the image sheets"
  SOURCES ${CMAKE_SOURCE_DIR}/tools/images.cpp
  ARGS ${KORVAND_IMAGE_SHEETS} DEPENDS ${KORVAND_IMAGE_SHEETS})
