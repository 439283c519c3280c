# The lens database: Debian's Lensfun XML files rewritten at build time into our line format, one gzip member
# "lensfun.txt", embedded as a byte array.
set(LENSFUN_XML_DIR /usr/share/lensfun/version_1 CACHE PATH "Lensfun XML database (liblensfun-data-v1)")
set(LENSFUN_GEN ${CMAKE_SOURCE_DIR}/tools/lensfun/lensfun_gen.py)
set(LENSFUN_CPP ${CMAKE_CURRENT_BINARY_DIR}/lensfun_data.cpp)
file(GLOB LENSFUN_XML CONFIGURE_DEPENDS ${LENSFUN_XML_DIR}/*.xml)
add_custom_command(OUTPUT ${LENSFUN_CPP}
  COMMAND /usr/bin/python3 ${LENSFUN_GEN} ${LENSFUN_XML_DIR} ${LENSFUN_CPP}
  DEPENDS ${LENSFUN_GEN} ${LENSFUN_XML}
  COMMENT "Lens database from Lensfun")
target_sources(editor-core PRIVATE ${LENSFUN_CPP})
find_package(ZLIB REQUIRED)
target_link_libraries(editor-core PUBLIC ZLIB::ZLIB)
