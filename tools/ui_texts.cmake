# The generator of the interface text table (editor-app compiles its output).
add_executable(kestrava-ui-texts-gen ${CMAKE_CURRENT_LIST_DIR}/ui_texts_gen.cpp)
