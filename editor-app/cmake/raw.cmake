# The embedded previews of camera raw files come through the raw library.
target_link_libraries(editor-app PUBLIC editor-raw)
