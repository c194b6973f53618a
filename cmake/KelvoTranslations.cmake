# kelvo_add_translations(<target> <area>...): the English translations of the
# areas (i18n/ts/<area>_en.ts, see scripts/translations.py) checked, built
# with lrelease and embedded in <target> under ":/i18n/". An unfinished,
# empty or still Cyrillic translation fails the build.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(kelvo_add_translations target)
  set(qm_folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_i18n)
  set(qm_files)
  foreach(area IN LISTS ARGN)
    set(ts ${PROJECT_SOURCE_DIR}/i18n/ts/${area}_en.ts)
    if(NOT EXISTS ${ts})
      continue()
    endif()
    set(qm ${qm_folder}/${area}_en.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${qm_folder}
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/translations.py verify ${ts}
      COMMAND Qt6::lrelease -silent ${ts} -qm ${qm}
      DEPENDS ${ts} ${PROJECT_SOURCE_DIR}/scripts/translations.py
      COMMENT "Checking and building the translation ${area}_en"
      VERBATIM)
    list(APPEND qm_files ${qm})
  endforeach()
  # Re-run CMake when a translation file is added.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/i18n/ts)
  if(qm_files)
    qt_add_resources(${target} "${target}_translations" PREFIX "/i18n" BASE ${qm_folder}
      FILES ${qm_files})
  endif()
endfunction()
