# A delay-load import library of GDI+, for the import checks' probe only: the
# checks must read delay-load tables, and tell where a linker put them. The
# programs load GDI+ themselves (source/ui/gdiplusfunctions.cpp).
find_library(GDIPLUS_IMPORT NAMES libgdiplus.a REQUIRED)
set(GDIPLUS_DELAY ${CMAKE_BINARY_DIR}/libgdiplus_delay.a)
add_custom_command(OUTPUT ${GDIPLUS_DELAY}
  COMMAND ${CMAKE_COMMAND} -E env CROSS_PREFIX=${BOOTSTRAP_CROSS_PREFIX}
    bash ${CMAKE_SOURCE_DIR}/cmake/delaylib.sh ${GDIPLUS_IMPORT} gdiplus.dll ${GDIPLUS_DELAY}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delaylib.sh
  VERBATIM)
add_custom_target(gdiplus_delay_library DEPENDS ${GDIPLUS_DELAY})
add_library(gdiplusdelay INTERFACE)
target_link_libraries(gdiplusdelay INTERFACE ${GDIPLUS_DELAY})
add_dependencies(gdiplusdelay gdiplus_delay_library)
