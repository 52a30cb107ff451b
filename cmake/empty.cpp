// CMake wants a source in every target, even in one that holds only headers.
