package=pugixml

build() {
  cmake_install "$1"
}
