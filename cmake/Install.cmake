# `cmake --install <build> [--prefix <folder>]`: the two programs, the manual pages, the
# application icon and the applications-menu entry. The program keeps its data beside its executable, so
# the folder it is installed into must be writable by its user (e.g. --prefix ~/.local).
include(GNUInstallDirs)

foreach(program zodaraziz zodaraziz-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/docs/zodaraziz-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
