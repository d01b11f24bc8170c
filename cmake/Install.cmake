# Install rules, in four components:
#   runtime  the shared library with its soname link
#   dev      header, development link, pkg-config file, CMake package
#   desk     what a front desk needs, without Qt: the command line and the
#            web agent (completion, user unit, autostart template), the
#            simulator and the uhid bridge, the udev rule, their manual pages
#            and the reference pages under share/doc/norvik
#   tools    the Qt tools, their desktop entries, icons and manual pages
# Programs of optional parts are installed when their targets exist.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NORVIK_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule is installed, relative to the install prefix")
option(NORVIK_DEBIAN_DOCS
       "Install each Debian package's copyright and changelog under share/doc/PACKAGE" OFF)

set(norvik_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/NorvikReader)

# --- runtime and dev: the library ------------------------------------------
install(TARGETS NorvikReader EXPORT NorvikReaderTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/reader/include/NorvikReader.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

install(EXPORT NorvikReaderTargets NAMESPACE NorvikReader::
  DESTINATION ${norvik_cmake_dir} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/NorvikReaderConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/NorvikReaderConfig.cmake
  INSTALL_DESTINATION ${norvik_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/NorvikReaderConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/NorvikReaderConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/NorvikReaderConfigVersion.cmake
  DESTINATION ${norvik_cmake_dir} COMPONENT dev)

# The pkg-config file names the prefix the files are installed under, which
# `cmake --install --prefix` and CPack choose only at install time: the rest
# is filled in now, the prefix then.
if(NOT WIN32)
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(NORVIK_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(NORVIK_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  set(NORVIK_PC_VERSION ${PROJECT_VERSION})
  set(NORVIK_PC_PREFIX "@NORVIK_PC_PREFIX@")
  set(norvik_pc_template ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/NorvikReader.pc.in)
  set(norvik_pc_staged ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/NorvikReader.pc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/NorvikReader.pc.in ${norvik_pc_template} @ONLY)
  install(CODE "
    set(NORVIK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${norvik_pc_template}\" \"${norvik_pc_staged}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
         TYPE FILE FILES \"${norvik_pc_staged}\")
    " COMPONENT dev)
endif()

# --- desk and tools -----------------------------------------------------------
# The component of each program (norvik and norvik-agent install themselves).
set(NORVIK_COMPONENT_norvik-encoder-sim desk)
set(NORVIK_COMPONENT_norvik-uhid-bridge desk)
set(NORVIK_COMPONENT_norvik-gadget-bridge desk)
set(NORVIK_COMPONENT_norvik desk)
set(NORVIK_COMPONENT_norvik-agent desk)
set(NORVIK_COMPONENT_ReaderWorkbench tools)
set(NORVIK_COMPONENT_CheckoutQrTool tools)
foreach(program norvik-encoder-sim norvik-uhid-bridge norvik-gadget-bridge ReaderWorkbench CheckoutQrTool)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${NORVIK_COMPONENT_${program}})
  endif()
endforeach()

# Desktop entries and icons of the Qt tools, named after the program.
foreach(tool ReaderWorkbench CheckoutQrTool)
  if(TARGET ${tool})
    string(TOLOWER "norvik-${tool}" entry)
    install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${entry}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tools)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/${entry}.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tools)
  endif()
endforeach()

if(EXISTS ${PROJECT_SOURCE_DIR}/data/udev/70-norvik-encoder.rules AND NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/data/udev/70-norvik-encoder.rules
    DESTINATION ${NORVIK_UDEV_RULES_DIR} COMPONENT desk)
endif()

# Manual pages of the programs that are built, compressed as Debian wants
# them where gzip is at hand.
find_program(NORVIK_GZIP gzip)
foreach(program norvik-encoder-sim norvik-uhid-bridge norvik-gadget-bridge norvik norvik-agent ReaderWorkbench CheckoutQrTool)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
  if(TARGET ${program} AND EXISTS ${page})
    if(NORVIK_GZIP)
      set(packed ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz)
      add_custom_command(OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND ${NORVIK_GZIP} -9n -c ${page} > ${packed}
        DEPENDS ${page} VERBATIM)
      add_custom_target(man_${program} ALL DEPENDS ${packed})
      install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${NORVIK_COMPONENT_${program}})
    else()
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${NORVIK_COMPONENT_${program}})
    endif()
  endif()
endforeach()

# The reference pages the manual pages of norvik and norvik-agent cite, under
# the desk package's name (share/doc/norvik/json.md, ...).
if(TARGET norvik OR TARGET norvik-agent)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/json.md ${PROJECT_SOURCE_DIR}/docs/agent.md
                ${PROJECT_SOURCE_DIR}/docs/access.md ${PROJECT_SOURCE_DIR}/docs/deployment.md
                ${PROJECT_SOURCE_DIR}/docs/norvik.md ${PROJECT_SOURCE_DIR}/docs/simulator.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvik COMPONENT desk)
endif()

# --- the licence (the Debian packages carry it in their own form) -----------
if(NOT NORVIK_DEBIAN_DOCS)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()
