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
