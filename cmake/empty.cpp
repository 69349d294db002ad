// Added to every library beside its own sources: CMake refuses a library without any, and the
// filters that leave out the other system's files could leave a library with none.
