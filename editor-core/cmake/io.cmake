# Image codecs behind the image files folder: Debian's libpng, libjpeg-turbo, libtiff and libwebp with its
# demux and mux parts, and zlib for the PNG chunk checksums. BMP, QOI and PNM are read by our own code.
pkg_check_modules(IO_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg libtiff-4 libwebp libwebpdemux libwebpmux zlib)
target_link_libraries(editor-core PUBLIC PkgConfig::IO_CODECS)
