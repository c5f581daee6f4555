# Installs the build into a fresh prefix whose name holds a blank and checks what lands
# there: both programs, the icon in three sizes and a menu entry that starts the
# installed program by its quoted full path.
# Run: cmake -DBUILD=<build folder> -DPREFIX=<prefix> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

foreach(file bin/zodaraziz bin/zodaraziz-cli
             share/icons/hicolor/16x16/apps/zodaraziz.png
             share/icons/hicolor/32x32/apps/zodaraziz.png
             share/icons/hicolor/48x48/apps/zodaraziz.png
             share/applications/zodaraziz.desktop
             share/man/man1/zodaraziz.1.gz share/man/man1/zodaraziz-cli.1.gz
             share/doc/zodaraziz/copyright share/doc/zodaraziz/changelog.gz
             share/metainfo/org.example.zodaraziz.metainfo.xml
             lib/systemd/system/zodaraziz-check.service
             lib/systemd/system/zodaraziz-check.timer)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}\n${output}")
  endif()
endforeach()

file(STRINGS "${PREFIX}/share/applications/zodaraziz.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Zu Rodidaziz Uzovavu"
             "Icon=zodaraziz" "Exec=\"${PREFIX}/bin/zodaraziz\"")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the menu entry lacks the line ${line}:\n${entry}")
  endif()
endforeach()
# The service runs the program installed with it.
file(STRINGS "${PREFIX}/lib/systemd/system/zodaraziz-check.service" service REGEX "^ExecStart=")
if(NOT service STREQUAL "ExecStart=\"${PREFIX}/bin/zodaraziz-cli\" --dir /var/lib/zodaraziz check --wait")
  message(FATAL_ERROR "the service runs ${service}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed and checked in ${PREFIX}")
