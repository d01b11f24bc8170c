# Debian packages with CPack, one per install component:
#   runtime -> libnorvikreader1     the shared library
#   dev     -> libnorvikreader-dev  header, pkg-config file, CMake package
#   desk    -> norvik               command line, web agent, simulator, bridge,
#                                   udev rule, reference pages (no Qt)
#   tools   -> norvik-tools         the Qt tools
# Configure with -DCMAKE_INSTALL_PREFIX=/usr -DNORVIK_DEBIAN_DOCS=ON and run
# `cpack -G DEB` in the build folder (scripts/build_debs.sh does all that).
set(NORVIK_DEB_MAINTAINER "NorvikReader developers <maintainers@norvikreader.example.org>")
set(NORVIK_DEB_PACKAGE_runtime libnorvikreader${PROJECT_VERSION_MAJOR})
set(NORVIK_DEB_PACKAGE_dev libnorvikreader-dev)
set(NORVIK_DEB_PACKAGE_desk norvik)
set(NORVIK_DEB_PACKAGE_tools norvik-tools)

set(CPACK_PACKAGE_NAME norvikreader)
set(CPACK_PACKAGE_VENDOR "${NORVIK_VENDOR}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${NORVIK_DEB_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev desk tools)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DESK_DEPENDS runtime)
# The Qt tools reach the encoder through the desk package's udev rule.
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime desk)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NORVIK_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools need the library of the runtime package, which dpkg-shlibdeps
# finds in the build; that dependency comes from the component's DEPENDS.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/reader)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${NORVIK_DEB_PACKAGE_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file, so that packages built against the library depend on it,
# and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
configure_file(${PROJECT_SOURCE_DIR}/data/debian/libnorvikreader.triggers
  ${CMAKE_CURRENT_BINARY_DIR}/debian-control/runtime/triggers COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian-control/runtime/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"driver library of the USB wristband encoder
NorvikReader drives the desktop USB card encoder that programs the RFID
wristbands of changing-room locker installations: it reads wristband
numbers, issues and clears guest and fitness wristbands, reads the
shoe-cabinet password and reads and writes locker, VIP room, hand number
and hand type records, through a flat C interface.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${NORVIK_DEB_PACKAGE_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEV_DESCRIPTION
"driver library of the USB wristband encoder - development files
NorvikReader drives the desktop USB card encoder that programs the RFID
wristbands of changing-room locker installations.

This package holds the C header with the reference of every export, the
pkg-config file and the CMake package (target NorvikReader::NorvikReader).")

set(CPACK_DEBIAN_DESK_PACKAGE_NAME ${NORVIK_DEB_PACKAGE_desk})
set(CPACK_DEBIAN_DESK_PACKAGE_SECTION utils)
# Earlier norvik-tools packages carried these programs.
set(CPACK_DEBIAN_DESK_PACKAGE_REPLACES "norvik-tools (<< ${PROJECT_VERSION}~)")
set(CPACK_DEBIAN_DESK_PACKAGE_BREAKS "norvik-tools (<< ${PROJECT_VERSION}~)")
set(CPACK_COMPONENT_DESK_DESCRIPTION
"wristband encoder for front desks: command line and web agent
Programs around the NorvikReader library for the desktop USB card encoder
that programs the RFID wristbands of changing-room locker installations,
without a graphical toolkit:
 - norvik, the command line for scripts and front desks, with its bash
   completion;
 - norvik-agent, the local web service for front-desk web pages, with its
   systemd user unit and the autostart entry that 'norvik-agent enable'
   installs for one user;
 - norvik-encoder-sim, the encoder simulator, and norvik-uhid-bridge and
   norvik-gadget-bridge, which make a simulated encoder a kernel HID device
   (through uhid, or as a USB HID gadget);
 - the JavaScript client for pages under /usr/share/norvik-agent/client/;
 - the udev rule that gives the encoder to the user at the seat and to the
   group plugdev;
 - the reference pages under /usr/share/doc/norvik/: setting up a site,
   access for ordinary users, the agent, the command line, the simulator,
   the JSON results;
 - their manual pages.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${NORVIK_DEB_PACKAGE_tools})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# The faces the tools' forms draw their Chinese texts in (a Ming face for the
# workbench, a sans face for the checkout tool); other CJK fonts also serve.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "fonts-arphic-uming, fonts-wqy-microhei")
# Earlier norvik-tools packages installed an autostart entry under /etc
# that started an agent for every desktop user; upgrading removes it.
foreach(script preinst postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/data/debian/norvik-tools.maintscript.in
    ${CMAKE_CURRENT_BINARY_DIR}/debian-control/tools/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND norvik_tools_control ${CMAKE_CURRENT_BINARY_DIR}/debian-control/tools/${script})
endforeach()
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA "${norvik_tools_control}")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"wristband encoder desktop tools (Qt)
Qt 6 desktop tools around the NorvikReader library for the desktop USB card
encoder that programs the RFID wristbands of changing-room locker
installations:
 - ReaderWorkbench, on which an installer tries the library's jobs on a
   wristband;
 - CheckoutQrTool, which turns a wristband checkout into a printable QR
   code;
 - their desktop entries, icons and manual pages.")

# Debian wants the copyright and changelog of each package in its own doc
# folder; a native package's changelog is a Debian changelog.
if(NORVIK_DEBIAN_DOCS)
  find_program(NORVIK_GZIP gzip REQUIRED)
  # (SOURCE_DATE_EPOCH, when set, fixes the date.)
  string(TIMESTAMP norvik_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(norvik_deb_docs ${CMAKE_CURRENT_BINARY_DIR}/debian-docs)
  file(MAKE_DIRECTORY ${norvik_deb_docs})
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE norvik_license)
  string(REGEX REPLACE "\n\n" "\n.\n" norvik_license "${norvik_license}")
  string(REGEX REPLACE "\n([^\n])" "\n \\1" norvik_license " ${norvik_license}")
  file(WRITE ${norvik_deb_docs}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: NorvikReader

Files: *
Copyright: 2026 the NorvikReader developers
License: Expat

License: Expat
${norvik_license}")
  file(WRITE ${norvik_deb_docs}/changelog
"norvikreader (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}; CHANGELOG.md of the sources lists the changes.

 -- ${NORVIK_DEB_MAINTAINER}  ${norvik_deb_date}
")
  execute_process(COMMAND ${NORVIK_GZIP} -9nf ${norvik_deb_docs}/changelog COMMAND_ERROR_IS_FATAL ANY)
  foreach(component runtime dev desk tools)
    install(FILES ${norvik_deb_docs}/copyright ${norvik_deb_docs}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${NORVIK_DEB_PACKAGE_${component}} COMPONENT ${component})
  endforeach()
endif()

include(CPack)
