# The command services: the update check (libcurl, nlohmann-json), the clipboard on X11 selections through
# XCB, and the clipboard's picture formats (libpng).
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# libcurl is loaded when the first download is made (features/update/curl_calls.cpp): only its headers are used here.
target_include_directories(editor-app PRIVATE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(editor-app PUBLIC nlohmann_json::nlohmann_json PNG::PNG PkgConfig::XCB ${CMAKE_DL_LIBS})
