# The Debian package veyratool: where each file goes when installed, and CPack's DEB generator
# that makes the package from the same build the tests run on (docs/debian.md).
#
#   cmake --build build --target package      # or scripts/deb.sh: build/debian/veyratool_*.deb
#
# The programs find their own folder: the tool loads VeyraSDK and reads default.lng beside the
# program, so the programs and our libVeyraSDK.so share the private folder /usr/lib/veyratool,
# and /usr/bin holds links to them. No RPATH is needed (and none would help: the library is
# opened by name through Qt Core at run time, not linked).

include(GNUInstallDirs)

set(VEYRA_DEB_PACKAGE veyratool)
set(VEYRA_APP_ID org.veyratool.VeyraTool)
set(VEYRA_PUBLIC_URL "https://veyratool.example"
    CACHE STRING "Where the project is published: the package's homepage and the base of its screenshot's URL")
# Not a multiarch folder: the programs live there too, and one architecture is installed.
set(VEYRA_PRIVATE_DIR lib/${VEYRA_DEB_PACKAGE})
set(VEYRA_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/${VEYRA_DEB_PACKAGE})
set(VEYRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VEYRA_DEB_PACKAGE})
set(debian_src ${PROJECT_SOURCE_DIR}/scripts/debian)
set(debian_out ${CMAKE_BINARY_DIR}/debian-files)
file(MAKE_DIRECTORY ${debian_out}/links)

# The newest entry of the package's changelog gives its version, maintainer and date.
file(STRINGS ${debian_src}/changelog changelog_lines)
list(GET changelog_lines 0 changelog_head)
if(NOT changelog_head MATCHES "^${VEYRA_DEB_PACKAGE} \\(([^-)]+)-([^)]+)\\)")
  message(FATAL_ERROR "scripts/debian/changelog: the first line names no version of ${VEYRA_DEB_PACKAGE}")
endif()
set(VEYRA_DEB_UPSTREAM_VERSION ${CMAKE_MATCH_1})
set(VEYRA_DEB_REVISION ${CMAKE_MATCH_2})
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- (.+)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(VEYRA_DEB_MAINTAINER ${CMAKE_MATCH_1})
    set(day ${CMAKE_MATCH_2})
    set(month_name ${CMAKE_MATCH_3})
    set(year ${CMAKE_MATCH_4})
    break()
  endif()
endforeach()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${month_name}" month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${month}" digits)
if(digits EQUAL 1)
  set(month 0${month})
endif()
string(LENGTH "${day}" digits)
if(digits EQUAL 1)
  set(day 0${day})
endif()
set(VEYRA_RELEASE_DATE ${year}-${month}-${day})

# Texts compressed as Debian keeps them: gzip -9n, so the same text gives the same bytes.
find_program(VEYRA_GZIP gzip REQUIRED)
set(compressed)
function(veyra_gzip source name)
  add_custom_command(OUTPUT ${debian_out}/${name}.gz
                     COMMAND ${VEYRA_GZIP} -9nc ${source} > ${debian_out}/${name}.gz
                     DEPENDS ${source} VERBATIM)
  set(compressed ${compressed} ${debian_out}/${name}.gz PARENT_SCOPE)
endfunction()
# veyractl's page with the options of watch it does not describe, from the program's help.
add_custom_command(OUTPUT ${debian_out}/veyractl.1
                   COMMAND bash ${debian_src}/veyractl-page.sh $<TARGET_FILE:veyractl>
                           ${PROJECT_SOURCE_DIR}/docs/man/veyractl.1 ${debian_out}/veyractl.1
                   DEPENDS veyractl ${debian_src}/veyractl-page.sh ${PROJECT_SOURCE_DIR}/docs/man/veyractl.1
                   VERBATIM)
veyra_gzip(${debian_out}/veyractl.1 veyractl.1)
foreach(page VeyraTool kivsim)
  veyra_gzip(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${page}.1)
endforeach()
veyra_gzip(${debian_src}/changelog changelog.Debian)
veyra_gzip(${PROJECT_SOURCE_DIR}/README.md README.md)
foreach(doc mqtt simulator accessibility json)
  veyra_gzip(${PROJECT_SOURCE_DIR}/docs/${doc}.md ${doc}.md)
endforeach()
add_custom_target(veyra_debian_files ALL DEPENDS ${compressed})

configure_file(${debian_src}/${VEYRA_APP_ID}.metainfo.xml.in ${debian_out}/${VEYRA_APP_ID}.metainfo.xml @ONLY)

# The programs and the stand-in device library in the private folder, the programs' names
# in /usr/bin as relative links to them. Nothing links to a library of ours: no search path
# (Qt's project set-up would give every program $ORIGIN and $ORIGIN/../lib).
set_target_properties(VeyraTool veyractl kivsim VeyraSDK PROPERTIES INSTALL_RPATH "")
install(TARGETS VeyraTool veyractl kivsim RUNTIME DESTINATION ${VEYRA_PRIVATE_DIR})
# A library is read, not run: not executable.
install(TARGETS VeyraSDK LIBRARY DESTINATION ${VEYRA_PRIVATE_DIR} NAMELINK_SKIP
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(program VeyraTool veyractl kivsim)
  file(CREATE_LINK ../lib/${VEYRA_DEB_PACKAGE}/${program} ${debian_out}/links/${program} SYMBOLIC)
  install(FILES ${debian_out}/links/${program} DESTINATION bin)
endforeach()
# The language the window starts in is the administrator's choice, kept in /etc: until
# /etc/veyratool/default.lng exists the link leads nowhere and the window stays Chinese.
file(CREATE_LINK /etc/${VEYRA_DEB_PACKAGE}/default.lng ${debian_out}/links/default.lng SYMBOLIC)
install(FILES ${debian_out}/links/default.lng DESTINATION ${VEYRA_PRIVATE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/lang/english.lng DESTINATION ${VEYRA_SHARE_DIR}/lang)

# The menu entry, its icon and what software centres show.
install(FILES ${debian_src}/${VEYRA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${debian_src}/${VEYRA_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${debian_out}/${VEYRA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages, completion, and the service template for stations (disabled until enabled
# per station).
install(FILES ${debian_out}/VeyraTool.1.gz ${debian_out}/veyractl.1.gz ${debian_out}/kivsim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian_src}/veyractl.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME veyractl)
install(FILES ${debian_src}/veyractl-watch@.service DESTINATION lib/systemd/system)

# Licence, third-party notices, changelog and documentation.
install(FILES ${debian_src}/copyright ${debian_src}/THIRD-PARTY ${debian_src}/README.Debian
              ${debian_out}/changelog.Debian.gz ${debian_out}/README.md.gz ${debian_out}/mqtt.md.gz
              ${debian_out}/simulator.md.gz ${debian_out}/accessibility.md.gz ${debian_out}/json.md.gz
        DESTINATION ${VEYRA_DOC_DIR})
install(FILES ${debian_src}/station.conf DESTINATION ${VEYRA_DOC_DIR}/examples)
# With the OPC UA server, veyractl holds open62541, whose calls are fortified and whose
# messages lintian's spelling check reads: the overrides follow what the program holds.
file(READ ${debian_src}/lintian-overrides overrides)
if(TARGET veyra_opcua)
  string(REPLACE "veyratool: hardening-no-fortify-functions [usr/lib/veyratool/veyractl]\n" "" overrides
                 "${overrides}")
  string(APPEND overrides "# Messages of open62541, compiled into veyractl for serve --opcua, not ours to spell.\n"
                          "veyratool: spelling-error-in-binary * [usr/lib/veyratool/veyractl]\n")
endif()
file(WRITE ${debian_out}/lintian-overrides "${overrides}")
install(FILES ${debian_out}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${VEYRA_DEB_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VEYRA_DEB_PACKAGE})
set(CPACK_PACKAGE_VERSION ${VEYRA_DEB_UPSTREAM_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/debian)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VEYRA_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VEYRA_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VEYRA_PUBLIC_URL})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Qt, Paho, the C++ runtime: dpkg-shlibdeps names Debian's packages from what the programs
# link. The Chinese texts need a font with their glyphs; the window is designed for Tahoma,
# whose metric twin comes with Wine's fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_src}/postinst ${debian_src}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up, calibrate and service the Kiv box weighing module")
# CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VeyraTool is the desktop tool with which a technician connects to the Kiv
box, a load-cell weighing module on a serial port: it shows the live weight,
zeroes and tares, configures gravity, full scale, precision and calibration
points, reads the module's identity and downloads new firmware. Its window is
in Chinese; a language file can replace the texts.

The package also holds veyractl, the module's operations for scripts and
production lines (with live weights to an MQTT broker, as a systemd service
per station), kivsim, a simulator of the module on a pseudo-terminal, and a
stand-in for the module maker's device library VeyraSDK.")
# Stripped as Debian's own packages are (dh_strip): no symbols, no compiler notes.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VeyraDebianStrip.cmake)
set(CPACK_VEYRA_STRIP ${CMAKE_STRIP})
# Installed-Size as dpkg counts it.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VeyraDebianSize.cmake)
include(CPack)
