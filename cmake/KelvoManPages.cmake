# Manual pages (section 1) of the command-line programs, made at build time
# from each program's own `help` output by KelvoManPage.cmake, which also
# checks that every command and line of the help is in the page. Written to
# <build>/man/NAME.1 (UTF-8 roff) and NAME.1.gz (installed, into
# share/man/man1). With the tests on, the test man_page_NAME checks the page
# against the program again.
function(kelvo_add_man_page target component summary see_also)
  if(NOT TARGET ${target})
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  add_custom_command(
    OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DMODE=generate -DPROGRAM=$<TARGET_FILE:${target}>
            -DNAME=${target} -DSUMMARY=${summary} -DVERSION=${PROJECT_VERSION}
            -DSEE_ALSO=${see_also} -DOUTPUT=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/KelvoManPage.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/KelvoManPage.cmake
    COMMENT "Manual page ${target}(1) from `${target} help`"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page} ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  if(KELVO_BUILD_TESTS)
    add_test(NAME man_page_${target}
      COMMAND ${CMAKE_COMMAND} -DMODE=check -DPROGRAM=$<TARGET_FILE:${target}>
              -DNAME=${target} -DPAGE=${page}.gz
              -P ${PROJECT_SOURCE_DIR}/cmake/KelvoManPage.cmake)
  endif()
endfunction()

kelvo_add_man_page(kelvo kelvo-cipher
  "the Kelvo token from the command line (readers, encryption, groups, secrets, wipe, duplication)"
  "kelvo_vtoken")
kelvo_add_man_page(kelvo_vtoken kelvo-vtoken
  "virtual Kelvo tokens for pcscd with the vsmartcard vpcd driver"
  "kelvo")
