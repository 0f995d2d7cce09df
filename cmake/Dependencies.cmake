# The outside libraries, found once here as imported targets. A missing one
# stops the configuration, naming the Debian package that provides it
# (tools/debian-packages.txt lists them all).

find_package(Threads REQUIRED)

# An imported target for a C library found by its header and its library file.
function(ajc_import_library target header library package)
  string(MAKE_C_IDENTIFIER "${target}" var)  # ajc::odbc: AJC__ODBC_LIBRARY, ...
  string(TOUPPER "${var}" var)
  find_path(${var}_INCLUDE_DIR NAMES ${header})
  find_library(${var}_LIBRARY NAMES ${library})
  if(NOT ${var}_INCLUDE_DIR OR NOT ${var}_LIBRARY)
    message(FATAL_ERROR "${library} (${header}) not found: install the Debian package ${package}")
  endif()
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${${var}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${${var}_INCLUDE_DIR}")
endfunction()

# Firebird's client library: the InterBase kind.
ajc_import_library(ajc::fbclient ibase.h fbclient firebird-dev)
# unixODBC: the SQL Server kind.
ajc_import_library(ajc::odbc sql.h odbc unixodbc-dev)

if(AJC_WITH_UI)
  find_package(Qt6 QUIET COMPONENTS Widgets Test)
  if(NOT Qt6_FOUND OR NOT TARGET Qt6::Widgets)
    message(FATAL_ERROR "Qt 6 Widgets not found: install the Debian package qt6-base-dev")
  endif()
  # The X connection of the window, for its frame and start-up on a display.
  ajc_import_library(ajc::xcb xcb/xcb.h xcb libxcb1-dev)
endif()

# pxlib, the independent Paradox implementation: only the tests and the
# benchmarks use it, never the program.
if((AJC_TESTS AND NOT AJC_FUZZ) OR AJC_BENCH)
  ajc_import_library(ajc::pxlib paradox.h px pxlib-dev)
endif()

if(AJC_TESTS AND NOT AJC_FUZZ)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found: install the Debian package libgtest-dev")
  endif()
endif()
