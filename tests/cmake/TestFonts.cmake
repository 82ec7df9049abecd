# Pinned test fonts: tests see only the faces of the font packages the test command installs
# (DejaVu core, IPA Gothic and Mincho), through a fontconfig file of their own
# (FONTCONFIG_FILE, set for every test and by scripts/test). A machine with more fonts then
# lays out text exactly as the developers' machines do.
if(VANTIR_TESTS)
  set(VANTIR_TEST_FONT_DIR ${CMAKE_BINARY_DIR}/tests/fonts)
  set(VANTIR_TEST_FONT_CACHE ${CMAKE_BINARY_DIR}/tests/fontconfig-cache)
  file(MAKE_DIRECTORY ${VANTIR_TEST_FONT_DIR})
  foreach(face
      /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
      /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
      /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
      /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
      /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
      /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
      /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
      /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf
      /usr/share/fonts/opentype/ipafont-mincho/ipam.ttf
      /usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf)
    get_filename_component(face_name ${face} NAME)
    if(EXISTS ${face} AND NOT EXISTS ${VANTIR_TEST_FONT_DIR}/${face_name})
      file(CREATE_LINK ${face} ${VANTIR_TEST_FONT_DIR}/${face_name} SYMBOLIC)
    endif()
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/tests/fonts/fonts.conf.in ${VANTIR_TEST_FONT_DIR}/fonts.conf @ONLY)
endif()
# The environment of every discovered test. gtest_discover_tests would pass only the first entry
# of a list given as its ENVIRONMENT property, so the list is set here, by a file CTest reads
# after the discovered tests (each test program's <name>_TESTS).
if(VANTIR_TESTS)
  set(env_script ${CMAKE_BINARY_DIR}/tests/TestEnvironment.cmake)
  set(env_lines "")
  foreach(src ${VANTIR_TESTS_SRC})
    get_filename_component(name ${src} NAME_WE)
    string(APPEND env_lines
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT\n"
      "    \"SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;VANTIR_HEADLESS=1;FONTCONFIG_FILE=${VANTIR_TEST_FONT_DIR}/fonts.conf\")\n"
      "endif()\n")
  endforeach()
  file(WRITE ${env_script} "${env_lines}")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
endif()
