# The prepared image of the card engine's libraries (tools/script_image): made at build time
# from the library files, and made again whenever a library file, the engine's library or the
# program that makes it (with the loading code it shares with the client) changes.
#
#   qqo_script_image(<target> <folder of the library files> <image file>)
#
# adds the rule and a target of that name that builds the image. The libraries are read from
# their folder in the set-up (QQO_DEPS_DIR/js, filled by tools/install-deps.sh); without them
# there is no image, and the client loads the libraries from their files.
# The library scripts every card's engine instance loads, in the set-up's folder and in resources/js.
set(QQO_SCRIPT_LIBRARY_FILES coffee-script.js sugar-1.2.5.min.js)

function(qqo_script_image target library_dir output)
  set(inputs)
  foreach(file ${QQO_SCRIPT_LIBRARY_FILES})
    if(NOT EXISTS ${library_dir}/${file})
      message(WARNING "${library_dir}/${file} missing (run tools/install-deps.sh): no ${output}")
      return()
    endif()
    list(APPEND inputs ${library_dir}/${file})
  endforeach()
  get_filename_component(output_dir ${output} DIRECTORY)
  # A sanitizer build's program reports the engine's own process-lifetime allocations as leaks.
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:script_image> ${library_dir} ${output}
    DEPENDS script_image ${inputs} ${QQO_V8_ROOT}/lib/x86_64-linux-gnu/libnode.so.108
    COMMENT "Making the prepared script image ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
