package=sqlite3

build() {
  ./configure --disable-tcl
  make sqlite3.c
  $cc "${flags[@]}" -O1 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c
  "$host-ar" rcs "$1/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h "$1/include"
}
