# The filter kernels are throughput-bound loops over whole planes: let the compiler vectorise them fully.
# Vectorisation keeps each sample's arithmetic in the written order (no contraction, no reassociation).
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/src/filters.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/boxmean.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zone_smooth.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/defringe.cpp
  PROPERTIES COMPILE_OPTIONS "-O3")
