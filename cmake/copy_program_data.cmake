# Copies the shipped data into the program folder; the build's own sources for generated tables
# stay behind.
file(MAKE_DIRECTORY "${TO}")
if(EXISTS "${FROM}")
  file(GLOB entries RELATIVE "${FROM}" "${FROM}/*")
  foreach(entry IN LISTS entries)
    if(NOT entry STREQUAL "texts")
      file(COPY "${FROM}/${entry}" DESTINATION "${TO}")
    endif()
  endforeach()
endif()
