# What cmake --install puts where, and the record of the directories it
# makes, for uninstalling. Included from the root, after the targets.

include(GNUInstallDirs)
# Where bash-completion looks for a command's completion when it is first
# used, and where Debian's zsh and fish look for a package's completions
# (Fedora's zsh: share/zsh/site-functions).
set(FENWISK_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" CACHE STRING
    "Where the bash completion is installed")
set(FENWISK_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions" CACHE STRING
    "Where the zsh completion is installed")
set(FENWISK_FISH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d" CACHE STRING
    "Where the fish completion is installed")
# Before anything is installed: which of the directories the install puts
# files in do not exist yet, and so are its own, deepest first, in
# install_directories.txt beside install_manifest.txt, for uninstalling
# (cmake records only the files). A component of its own, which cpack leaves
# out.
install(CODE "set(fenwisk_record \"${PROJECT_BINARY_DIR}/install_directories.txt\")
set(fenwisk_directories \"${CMAKE_INSTALL_BINDIR};${CMAKE_INSTALL_MANDIR}/man1;${CMAKE_INSTALL_DOCDIR};${FENWISK_BASH_COMPLETION_DIR};${FENWISK_ZSH_COMPLETION_DIR};${FENWISK_FISH_COMPLETION_DIR}\")"
    COMPONENT directories)
install(CODE [[
# What an earlier install made is kept while it is still there.
set(made "")
if(EXISTS "${fenwisk_record}")
    file(STRINGS "${fenwisk_record}" recorded)
    foreach(directory IN LISTS recorded)
        if(IS_DIRECTORY "${directory}")
            list(APPEND made "${directory}")
        endif()
    endforeach()
endif()
foreach(directory IN LISTS fenwisk_directories)
    if(NOT IS_ABSOLUTE "${directory}")
        set(directory "${CMAKE_INSTALL_PREFIX}/${directory}")
    endif()
    set(directory "$ENV{DESTDIR}${directory}")
    while(NOT IS_DIRECTORY "${directory}")
        list(APPEND made "${directory}")
        get_filename_component(directory "${directory}" DIRECTORY)
    endwhile()
endforeach()
# A directory sorts after every directory within it.
list(REMOVE_DUPLICATES made)
list(SORT made ORDER DESCENDING)
list(JOIN made "\n" lines)
if(made)
    string(APPEND lines "\n")
endif()
file(WRITE "${fenwisk_record}" "${lines}")
]] COMPONENT directories)
install(TARGETS fenwisk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT fenwisk)
# Stripped as dh_strip strips: cpack's own strip leaves .comment and .note.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/fenwisk\")
endif()" COMPONENT fenwisk)

# The man page compressed as Debian wants it, and reproducibly (no name or
# time stamp in the gzip header); the packagers' tools take it as it is.
function(fenwisk_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9n -c ${source} > ${output}
        DEPENDS ${source})
endfunction()
configure_file(man/fenwisk.1.in ${PROJECT_BINARY_DIR}/fenwisk.1 @ONLY)
fenwisk_gzip(${PROJECT_BINARY_DIR}/fenwisk.1 ${PROJECT_BINARY_DIR}/fenwisk.1.gz)
add_custom_target(compressed_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/fenwisk.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/fenwisk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT fenwisk)
# The project's own documents; the licence in a component of its own, which
# Debian's packages leave out (their copyright file says it).
file(GLOB fenwisk_documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
list(SORT fenwisk_documents)
install(FILES NEWS.md ${fenwisk_documents} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT fenwisk)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
install(FILES packaging/fenwisk.bash-completion DESTINATION ${FENWISK_BASH_COMPLETION_DIR} RENAME fenwisk
    COMPONENT fenwisk)
install(FILES packaging/_fenwisk DESTINATION ${FENWISK_ZSH_COMPLETION_DIR} COMPONENT fenwisk)
install(FILES packaging/fenwisk.fish DESTINATION ${FENWISK_FISH_COMPLETION_DIR} COMPONENT fenwisk)
