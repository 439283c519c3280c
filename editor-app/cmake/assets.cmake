# Embedded files: the interface fonts and the window icon, linked into the program with .incbin; and the
# interface text table, generated from its data file.
set(KESTRAVA_NPM_DIR "${PROJECT_SOURCE_DIR}/build-deps/npm/node_modules" CACHE PATH "npm packages with the fonts")
set(_gen "${CMAKE_CURRENT_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${_gen}")

set(_inter_dir /usr/share/fonts/opentype/inter)
set(KESTRAVA_FONT_PLEX "${KESTRAVA_NPM_DIR}/@ibm/plex/IBM-Plex-Sans/fonts/complete/woff/IBMPlexSans-Regular.woff")
set(KESTRAVA_FONT_PLEX_SEMIBOLD "${KESTRAVA_NPM_DIR}/@ibm/plex/IBM-Plex-Sans/fonts/complete/woff/IBMPlexSans-SemiBold.woff")
if(NOT EXISTS "${KESTRAVA_FONT_PLEX}" OR NOT EXISTS "${KESTRAVA_FONT_PLEX_SEMIBOLD}")
  message(WARNING "IBM Plex Sans not found under ${KESTRAVA_NPM_DIR}: the interface uses Inter")
  set(KESTRAVA_FONT_PLEX "${_inter_dir}/Inter-Regular.otf")
  set(KESTRAVA_FONT_PLEX_SEMIBOLD "${_inter_dir}/Inter-SemiBold.otf")
endif()
set(KESTRAVA_FONT_KEYS "${_inter_dir}/Inter-Regular.otf")
set(KESTRAVA_FONT_PHOSPHOR "${KESTRAVA_NPM_DIR}/@phosphor-icons/web/src/regular/Phosphor.ttf")
if(NOT EXISTS "${KESTRAVA_FONT_PHOSPHOR}")
  message(WARNING "Phosphor icons not found under ${KESTRAVA_NPM_DIR}: no icon glyphs")
  set(KESTRAVA_FONT_PHOSPHOR "${_gen}/empty.bin")
  file(WRITE "${KESTRAVA_FONT_PHOSPHOR}" "")
endif()
# Glyphs of other scripts, baked only for the texts shown (Debian's fonts-wqy-microhei).
set(KESTRAVA_FONT_CJK "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")
if(NOT EXISTS "${KESTRAVA_FONT_CJK}")
  message(WARNING "WenQuanYi Micro Hei not found: names in Chinese, Japanese or Korean show no glyphs")
  set(KESTRAVA_FONT_CJK "${_gen}/empty-cjk.bin")
  file(WRITE "${KESTRAVA_FONT_CJK}" "")
endif()
set(KESTRAVA_ICON_PNG "${CMAKE_CURRENT_SOURCE_DIR}/data/icon.png")

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/cmake/embedded_assets.cpp.in" "${_gen}/embedded_assets.cpp" @ONLY)
set_source_files_properties("${_gen}/embedded_assets.cpp" PROPERTIES OBJECT_DEPENDS
  "${KESTRAVA_FONT_PLEX};${KESTRAVA_FONT_PLEX_SEMIBOLD};${KESTRAVA_FONT_KEYS};${KESTRAVA_FONT_PHOSPHOR};${KESTRAVA_FONT_CJK};${KESTRAVA_ICON_PNG}")

set(_table "${CMAKE_CURRENT_SOURCE_DIR}/data/ui_texts.tsv")
add_custom_command(
  OUTPUT "${_gen}/ui_texts_table.cpp"
  COMMAND kestrava-ui-texts-gen "${_table}" "${_gen}/ui_texts_table.cpp"
  DEPENDS kestrava-ui-texts-gen "${_table}"
  COMMENT "Generating the interface text table")

# The interface renderer's shaders, compiled to SPIR-V words at build time.
find_program(GLSLC glslc REQUIRED)
foreach(stage vert frag)
  add_custom_command(
    OUTPUT "${_gen}/ui_${stage}.inc"
    COMMAND ${GLSLC} -O -mfmt=c -o "${_gen}/ui_${stage}.inc" "${CMAKE_CURRENT_SOURCE_DIR}/shaders/ui.${stage}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/shaders/ui.${stage}"
    COMMENT "Compiling ui.${stage}")
endforeach()

target_sources(editor-app PRIVATE "${_gen}/embedded_assets.cpp" "${_gen}/ui_texts_table.cpp"
  "${_gen}/ui_vert.inc" "${_gen}/ui_frag.inc")
target_include_directories(editor-app PRIVATE "${_gen}")
