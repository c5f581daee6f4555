# Run by `cmake --install`: writes the applications-menu entry with Exec= the installed
# program's full path, quoted and escaped as desktop entries require.
# Input: ZR_DESKTOP_TEMPLATE, ZR_BINDIR, ZR_DATADIR (set by Install.cmake).

if(IS_ABSOLUTE "${ZR_BINDIR}")
  set(program "${ZR_BINDIR}/zodaraziz")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${ZR_BINDIR}/zodaraziz")
endif()
# Inside double quotes a desktop entry takes \ " ` $ only with a backslash before them.
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "\"" "\\\"" program "${program}")
string(REPLACE "`" "\\`" program "${program}")
string(REPLACE "$" "\\$" program "${program}")

file(READ "${ZR_DESKTOP_TEMPLATE}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=\"${program}\"" entry "${entry}")

if(IS_ABSOLUTE "${ZR_DATADIR}")
  set(folder "$ENV{DESTDIR}${ZR_DATADIR}/applications")
else()
  set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZR_DATADIR}/applications")
endif()
file(MAKE_DIRECTORY "${folder}")
message(STATUS "Installing: ${folder}/zodaraziz.desktop")
file(WRITE "${folder}/zodaraziz.desktop" "${entry}")
