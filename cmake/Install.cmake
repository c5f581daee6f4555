# `cmake --install <build> [--prefix <folder>]`: the two programs, the manual pages, the
# application icon, the applications-menu entry, the AppStream metadata, the systemd units,
# the copyright file and the changelog: the files of the Debian package (Package.cmake).
# Where the program cannot write beside itself it keeps its data in the user's data
# folder, so any prefix will do.
include(GNUInstallDirs)

foreach(program zodaraziz zodaraziz-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# On Windows the programs are all there is; the installer is built apart (packaging/).
if(WIN32)
  return()
endif()

foreach(size 16 32 48)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/app-icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME zodaraziz.png)
endforeach()

# The menu entry starts the installed program by its full path, known only when
# installing (--prefix may differ from the configured prefix): see InstallDesktopEntry.cmake.
if(TARGET zodaraziz)
  install(CODE "set(ZR_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/resources/zodaraziz.desktop\")
set(ZR_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(ZR_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntry.cmake)
endif()

# Manual pages and the changelog go in compressed (gzip -9n: the same bytes on every
# build), as Debian's policy wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(zr_packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(zr_compressed)
foreach(source docs/zodaraziz.1 docs/zodaraziz-cli.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${zr_packaging_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zr_packaging_out}
    COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${zr_packaging_out}/${name}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND zr_compressed ${zr_packaging_out}/${name}.gz)
endforeach()
add_custom_target(zr_compressed_docs ALL DEPENDS ${zr_compressed})
install(FILES ${zr_packaging_out}/zodaraziz.1.gz ${zr_packaging_out}/zodaraziz-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${zr_packaging_out}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zodaraziz)

# The system service for servers: installed, not enabled. Its command names the installed
# program by its full path, known only when installing: see InstallUnits.cmake.
install(CODE "set(ZR_UNIT_FOLDER \"${CMAKE_SOURCE_DIR}/packaging/systemd\")
set(ZR_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallUnits.cmake)

configure_file(${CMAKE_SOURCE_DIR}/packaging/zodaraziz.metainfo.xml
               ${zr_packaging_out}/org.example.zodaraziz.metainfo.xml @ONLY)
install(FILES ${zr_packaging_out}/org.example.zodaraziz.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
