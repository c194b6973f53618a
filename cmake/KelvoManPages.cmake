# Manual pages (section 1) of the command-line programs, made at build time
# from each program's own `help` output by KelvoManPage.cmake, which also
# checks that every command and line of the help is in the page. Written to
# <build>/man/NAME.1 (UTF-8 roff) and NAME.1.gz (installed, into
# share/man/man1). With the tests on, the test man_page_NAME checks the page
# against the program again.
#
# kelvo_add_man_page(target component summary see_also [RUSSIAN summary])
# A program that speaks both interface languages (RUSSIAN given) gets two
# pages, each from the help printed under that language explicitly, never
# under the build machine's locale: English in man/NAME.1 (share/man/man1,
# what `man NAME` shows by default) and Russian in man/ru/NAME.1
# (share/man/ru/man1, what `man NAME` shows in a Russian session). Any other
# program's page is made under the C.UTF-8 locale.
function(kelvo_add_man_page target component summary see_also)
  cmake_parse_arguments(PARSE_ARGV 4 page "" "RUSSIAN" "")
  if(NOT TARGET ${target})
    return()
  endif()
  if(DEFINED page_RUSSIAN)
    set(variants "en|en_US.UTF-8|man|man1|${summary}" "ru|ru_RU.UTF-8|man/ru|ru/man1|${page_RUSSIAN}")
  else()
    set(variants "|C.UTF-8|man|man1|${summary}")
  endif()
  set(outputs)
  foreach(variant IN LISTS variants)
    string(REPLACE "|" ";" variant "${variant}")
    list(GET variant 0 suffix)
    list(GET variant 1 locale)
    list(GET variant 2 folder)
    list(GET variant 3 install_folder)
    list(GET variant 4 variant_summary)
    set(page ${CMAKE_BINARY_DIR}/${folder}/${target}.1)
    add_custom_command(
      OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${folder}
      COMMAND ${CMAKE_COMMAND} -DMODE=generate -DPROGRAM=$<TARGET_FILE:${target}>
              -DNAME=${target} -DSUMMARY=${variant_summary} -DVERSION=${PROJECT_VERSION}
              -DSEE_ALSO=${see_also} -DLOCALE=${locale} -DOUTPUT=${page}
              -P ${PROJECT_SOURCE_DIR}/cmake/KelvoManPage.cmake
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/KelvoManPage.cmake
      COMMENT "Manual page ${target}(1) from `${target} help` under ${locale}"
      VERBATIM)
    list(APPEND outputs ${page} ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${install_folder}
      COMPONENT ${component})
    if(KELVO_BUILD_TESTS)
      set(test_name man_page_${target})
      if(suffix STREQUAL "ru")
        set(test_name man_page_${target}_ru)
      endif()
      add_test(NAME ${test_name}
        COMMAND ${CMAKE_COMMAND} -DMODE=check -DPROGRAM=$<TARGET_FILE:${target}>
                -DNAME=${target} -DLOCALE=${locale} -DPAGE=${page}.gz
                -P ${PROJECT_SOURCE_DIR}/cmake/KelvoManPage.cmake)
    endif()
  endforeach()
  add_custom_target(${target}_man ALL DEPENDS ${outputs})
endfunction()

kelvo_add_man_page(kelvo kelvo-cipher
  "the Kelvo token from the command line (readers, encryption, groups, secrets, wipe, duplication)"
  "kelvo_vtoken"
  RUSSIAN
  "носитель Келво из командной строки (считыватели, шифрование, группы, секреты, очистка, дублирование)")
kelvo_add_man_page(kelvo_vtoken kelvo-vtoken
  "virtual Kelvo tokens for pcscd with the vsmartcard vpcd driver"
  "kelvo")
