# Run at install time, in the install script's scope (see CMakeLists.txt):
# writes the launcher and the desktop entry with the absolute paths they and
# the program are installed at. Those follow the prefix being installed to,
# which cpack sets (/usr), not the one the build was configured with; and
# nothing is staged in the build tree, so two installs at once don't mix.
function(ajc_installed_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# Writes TEMPLATE, its @VARIABLES@ filled in, to TARGET under DESTDIR.
macro(ajc_install_configured template target)
  message(STATUS "Installing: $ENV{DESTDIR}${target}")
  configure_file("${AJC_RESOURCES_DIR}/${template}" "$ENV{DESTDIR}${target}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${ARGN})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${target}")
endmacro()

ajc_installed_path(ajc_bindir "${AJC_BINDIR}")
ajc_installed_path(ajc_libexecdir "${AJC_LIBEXECDIR}")
ajc_installed_path(ajc_datadir "${AJC_DATADIR}")
set(AJC_PROGRAM "${ajc_bindir}/ajustar-cgc")
set(AJC_LAUNCHER "${ajc_libexecdir}/ajustar-cgc/ajustar-cgc-launcher")
ajc_install_configured(ajustar-cgc-launcher.in "${AJC_LAUNCHER}"
                       OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
ajc_install_configured(ajustar-cgc.desktop.in "${ajc_datadir}/applications/ajustar-cgc.desktop")
