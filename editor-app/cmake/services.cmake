# The command services: the update check (libcurl, nlohmann-json), the clipboard on X11 selections through
# XCB, and the clipboard's picture formats (libpng).
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(editor-app PUBLIC CURL::libcurl nlohmann_json::nlohmann_json PNG::PNG PkgConfig::XCB)
