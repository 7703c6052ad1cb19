# The Debian package: `cmake --build <dir> --target package` in a Release build writes
# tovrin_<version>_<arch>.deb. Library dependencies come from dpkg-shlibdeps; the rest are what
# Tovrin runs or loads by name at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrin)
set(CPACK_PACKAGE_VENDOR "The Tovrin developers")
set(CPACK_PACKAGE_CONTACT "The Tovrin developers <team@tovrin.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "eject external drives safely, and see what is holding them")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG icon loader and the Wayland platform plugin are plugins, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-wayland, lsof, procps, pkexec, mount")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, xdg-utils")
# The summary is the first line; this is the text below it, in paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tovrin lives in the system tray. Its menu lists the mounted external drives
and the programs holding each one, and ejects one drive or all of them.

When a drive cannot be ejected, Tovrin finds out who holds it and offers the
fitting way out: quit the programs (which may ask to save first) and eject,
stop a running backup or wait for it to finish, stop a system service with
administrator rights, or force the eject. It never calls a drive ejected
while its file system is still in use.")

# Debian wants the changelog and manual pages compressed, reproducibly (no name, no time stamp).
find_program(GZIP_PROGRAM gzip REQUIRED)
function(tovrin_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${output}
        DEPENDS ${source} VERBATIM)
endfunction()
set(compressed)
foreach(page tovrin.1 tovrin-tray.1 tovrin-diskutil.1 tovrin-backuputil.1 tovrin-holders.8)
    tovrin_gzip(${PROJECT_SOURCE_DIR}/data/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
    list(APPEND compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
tovrin_gzip(${PROJECT_SOURCE_DIR}/data/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
list(APPEND compressed ${CMAKE_BINARY_DIR}/doc/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/doc)
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

# The programs in bin/ are commands a user may run (section 1); the holder service, in libexec/, is a
# system daemon (section 8).
install(FILES ${CMAKE_BINARY_DIR}/man/tovrin.1.gz ${CMAKE_BINARY_DIR}/man/tovrin-tray.1.gz
              ${CMAKE_BINARY_DIR}/man/tovrin-diskutil.1.gz ${CMAKE_BINARY_DIR}/man/tovrin-backuputil.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/man/tovrin-holders.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz data/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tovrin)

include(CPack)
