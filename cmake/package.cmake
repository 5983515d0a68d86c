# cpack's Debian package, and the source tarball's settings. Included from
# the root, after the install rules, whose components it packages.

# cpack's .deb also carries Debian's copyright file, changelog and lintian
# overrides, and takes its revision from the changelog, all of which cmake
# --install leaves alone (the release tarball has no debian/).
if(EXISTS ${PROJECT_SOURCE_DIR}/debian/changelog)
    fenwisk_gzip(${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
    add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
    install(FILES debian/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
    install(FILES debian/fenwisk.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME fenwisk COMPONENT deb EXCLUDE_FROM_ALL)
    set(fenwisk_deb_component "${PROJECT_BINARY_DIR};fenwisk;deb;/")
    file(STRINGS debian/changelog fenwisk_debian_version LIMIT_COUNT 1 REGEX "^fenwisk ")
    if(fenwisk_debian_version MATCHES "^fenwisk \\([^)]*-([^)-]+)\\)")
        set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
    endif()
endif()

set(CPACK_PACKAGE_NAME fenwisk)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trim the whitespace in the text of chosen XML elements")
# debian/control's placeholder: no one has taken the package on yet.
set(CPACK_PACKAGE_CONTACT "fenwisk placeholder maintainer <placeholder@maintainer.invalid>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY fenwisk)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# The run-time dependencies, libxml2 among them, come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The package is made from the fenwisk component, whose install writes
# install_manifest_fenwisk.txt: install_manifest.txt stays the record of
# cmake --install, for uninstalling.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};fenwisk;fenwisk;/" ${fenwisk_deb_component})
# The source tarball is git archive's, from a tag (see the README); cpack's
# would take the build directories and debhelper's files with it.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git$" "/[.]git/" "/[.]ci/" "/build" "/obj-" "/debian/" "/fuzz/corpus-work/")
# cpack indents each line by one space itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "fenwisk trims (and with -n normalizes) the whitespace in the text of
the XML elements named on its command line, by name, XPath 1.0 expression or
namespace prefix. It filters standard input to standard output, edits files
in place keeping their form, or checks them and reports where they would
change. Documents larger than memory are trimmed as they are read.")
# Timestamps in the package from the last commit, read when cpack runs, so
# that two packages of the same commit are the same bytes.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -c safe.directory=* -C \"${PROJECT_SOURCE_DIR}\" log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(epoch MATCHES \"^[0-9]+\$\")
        set(ENV{SOURCE_DATE_EPOCH} \"\${epoch}\")
    endif()
endif()
")
include(CPack)
