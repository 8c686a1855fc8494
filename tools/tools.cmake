# Converters from art/ to the show's constant arrays, run at build time.

# The song sheet becomes song_order and song_patterns.
add_executable(song_tool ${CMAKE_SOURCE_DIR}/tools/song.cpp)
set_target_properties(song_tool PROPERTIES OUTPUT_NAME song)
add_custom_command(
  OUTPUT ${KORVAND_GEN_DIR}/song.cpp
  COMMAND song_tool ${CMAKE_SOURCE_DIR}/art/song.txt ${KORVAND_GEN_DIR}/song.cpp
  DEPENDS song_tool ${CMAKE_SOURCE_DIR}/art/song.txt
  COMMENT "Converting the song sheet")
list(APPEND KORVAND_GENERATED ${KORVAND_GEN_DIR}/song.cpp)

# Pictures: art/pictures/*.txt to crunched streams. The converter's core is a
# library so that the tests can crunch their own fixtures; it takes its code page
# from the host (shared/cp437.cpp, linked by the tool itself and by the tests).
add_library(korvand_crunch STATIC ${CMAKE_SOURCE_DIR}/tools/crunch.cpp)
target_include_directories(korvand_crunch PUBLIC ${CMAKE_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/src)
add_executable(crunch ${CMAKE_SOURCE_DIR}/tools/crunch_main.cpp ${CMAKE_SOURCE_DIR}/src/shared/cp437.cpp)
target_link_libraries(crunch PRIVATE korvand_crunch)
set(KORVAND_PICTURE_SOURCES "")
foreach(name portrait0 portrait1 portrait2 picture0 picture1 picture2 picture3 picture4 picture5)
  list(APPEND KORVAND_PICTURE_SOURCES ${CMAKE_SOURCE_DIR}/art/pictures/${name}.txt)
endforeach()
add_custom_command(
  OUTPUT ${KORVAND_GEN_DIR}/pictures.cpp
  COMMAND crunch ${KORVAND_GEN_DIR}/pictures.cpp ${KORVAND_PICTURE_SOURCES}
  DEPENDS crunch ${KORVAND_PICTURE_SOURCES}
  COMMENT "Crunching the pictures"
  VERBATIM)
list(APPEND KORVAND_GENERATED ${KORVAND_GEN_DIR}/pictures.cpp)

# console-setup's VGA fonts become the renderer's 8x16 and 8x8 glyphs, indexed
# by code page 437 byte; each glyph comes from the first font (height:name) that
# draws it as its own. Compiled into the host, not the show.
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
add_executable(vga_font_tool ${CMAKE_SOURCE_DIR}/tools/vga_font.cpp ${CMAKE_SOURCE_DIR}/src/shared/cp437.cpp)
target_include_directories(vga_font_tool PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vga_font_tool PRIVATE ZLIB::ZLIB)
set_target_properties(vga_font_tool PROPERTIES OUTPUT_NAME vga_font)
add_custom_command(
  OUTPUT ${KORVAND_GEN_DIR}/vga_font.cpp
  COMMAND vga_font_tool ${KORVAND_GEN_DIR}/vga_font.cpp ${font_args}
  DEPENDS vga_font_tool ${font_files}
  COMMENT "Converting the VGA fonts")
list(APPEND KORVAND_HOST_GENERATED ${KORVAND_GEN_DIR}/vga_font.cpp)

# The image sheets become the sprite images, the panel texture and the span pictures.
file(GLOB KORVAND_IMAGE_SHEETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/art/images/*.txt)
add_executable(images_tool ${CMAKE_SOURCE_DIR}/tools/images.cpp)
set_target_properties(images_tool PROPERTIES OUTPUT_NAME images)
add_custom_command(
  OUTPUT ${KORVAND_GEN_DIR}/images.cpp
  COMMAND images_tool ${KORVAND_GEN_DIR}/images.cpp ${KORVAND_IMAGE_SHEETS}
  DEPENDS images_tool ${KORVAND_IMAGE_SHEETS}
  COMMENT "Converting the image sheets")
list(APPEND KORVAND_GENERATED ${KORVAND_GEN_DIR}/images.cpp)
