# The photo catalog's database: Debian's SQLite 3.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(editor-core PUBLIC PkgConfig::SQLITE3)
