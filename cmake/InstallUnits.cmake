# Run by `cmake --install`: the systemd units, with ExecStart= naming the installed
# command-line program. Installed under /usr they go where Debian's systemd looks for a
# package's units (/lib/systemd/system); under any other prefix, below it.
# Input: ZR_UNIT_FOLDER, ZR_BINDIR (set by Install.cmake).

if(IS_ABSOLUTE "${ZR_BINDIR}")
  set(bindir "${ZR_BINDIR}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${ZR_BINDIR}")
endif()
set(program "${bindir}/zodaraziz-cli")
# systemd expands % and $ in a command line, and splits it at blanks outside quotes.
string(REPLACE "%" "%%" program "${program}")
string(REPLACE "$" "$$" program "${program}")
if(program MATCHES "[ \t\"\\']")
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "\"" "\\\"" program "${program}")
  set(program "\"${program}\"")
endif()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(folder "$ENV{DESTDIR}/lib/systemd/system")
else()
  set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
file(MAKE_DIRECTORY "${folder}")
foreach(unit zodaraziz-check.service zodaraziz-check.timer)
  file(READ "${ZR_UNIT_FOLDER}/${unit}" text)
  string(REPLACE "ExecStart=/usr/bin/zodaraziz-cli " "ExecStart=${program} " text "${text}")
  message(STATUS "Installing: ${folder}/${unit}")
  file(WRITE "${folder}/${unit}" "${text}")
endforeach()
