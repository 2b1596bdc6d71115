# What a program needs to load this build's gdk-pixbuf loader as an installed one would be
# loaded: gdk-pixbuf finds loaders through a cache that gdk-pixbuf-query-loaders writes, and
# picks one by the MIME type GLib guesses, so a cache naming this build's module and a MIME
# database that knows image/x-pi. Used by the loader's tests, its fuzzer and the desktop test.
#
# mirelbok_gdk_pixbuf_host_files(<target> <purpose>
#     [ALL] [WITH_SYSTEM_LOADERS] [HOST_ENVIRONMENT <VAR=value>...]
#     [LOADER_CACHE <out-var>] [XDG_DATA_HOME <out-var>])
# makes the custom target <target> that writes <target>-loaders.cache (the PI loader, and with
# WITH_SYSTEM_LOADERS every loader the system has too, as the system's own cache names them
# once the loader is installed) and the MIME database <target>-xdg-data/mime in the current
# binary folder, and returns their paths. HOST_ENVIRONMENT is set for the loader query: a
# module built with the sanitizers needs their run-time in the program that queries it.
function(mirelbok_gdk_pixbuf_host_files target purpose)
  cmake_parse_arguments(PARSE_ARGV 2 arg "ALL;WITH_SYSTEM_LOADERS" "LOADER_CACHE;XDG_DATA_HOME"
                        "HOST_ENVIRONMENT")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MIRELBOK_GDK_PIXBUF_HOST REQUIRED gdk-pixbuf-2.0)
  pkg_get_variable(query_loaders gdk-pixbuf-2.0 gdk_pixbuf_query_loaders)
  find_program(UPDATE_MIME_DATABASE update-mime-database REQUIRED)

  set(loaders "")
  if(arg_WITH_SYSTEM_LOADERS)
    pkg_get_variable(loader_dir gdk-pixbuf-2.0 gdk_pixbuf_moduledir)
    file(GLOB loaders ${loader_dir}/*.so)
  endif()
  set(cache ${CMAKE_CURRENT_BINARY_DIR}/${target}-loaders.cache)
  add_custom_command(
    OUTPUT ${cache}
    COMMAND ${CMAKE_COMMAND} -E env ${arg_HOST_ENVIRONMENT}
            sh -c "out=\"$0\"; exec \"$@\" > \"$out\"" ${cache} ${query_loaders}
            ${loaders} $<TARGET_FILE:mirelbok_gdk_pixbuf_loader>
    DEPENDS mirelbok_gdk_pixbuf_loader
    COMMENT "Writing the gdk-pixbuf loader cache for ${purpose}"
    VERBATIM)

  set(xdg_data ${CMAKE_CURRENT_BINARY_DIR}/${target}-xdg-data)
  add_custom_command(
    OUTPUT ${xdg_data}/mime/mime.cache
    COMMAND ${CMAKE_COMMAND} -E make_directory ${xdg_data}/mime/packages
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/mime/mirelbok.xml
            ${xdg_data}/mime/packages/mirelbok.xml
    COMMAND ${UPDATE_MIME_DATABASE} ${xdg_data}/mime
    DEPENDS ${PROJECT_SOURCE_DIR}/data/mime/mirelbok.xml
    COMMENT "Making the MIME database for ${purpose}"
    VERBATIM)

  set(all "")
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${cache} ${xdg_data}/mime/mime.cache)
  if(arg_LOADER_CACHE)
    set(${arg_LOADER_CACHE} ${cache} PARENT_SCOPE)
  endif()
  if(arg_XDG_DATA_HOME)
    set(${arg_XDG_DATA_HOME} ${xdg_data} PARENT_SCOPE)
  endif()
endfunction()
