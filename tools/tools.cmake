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
# from the host (host/cp437.cpp, linked by the tool itself and by the tests).
add_library(korvand_crunch STATIC ${CMAKE_SOURCE_DIR}/tools/crunch.cpp)
target_include_directories(korvand_crunch PUBLIC ${CMAKE_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/src)
add_executable(crunch ${CMAKE_SOURCE_DIR}/tools/crunch_main.cpp ${CMAKE_SOURCE_DIR}/src/host/cp437.cpp)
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
