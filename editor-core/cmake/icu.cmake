# Unicode character properties (grapheme extension, general categories, case mapping) for the text forms.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(editor-core PUBLIC ICU::uc)
