#include "main/app_main.h"

int main(int argc, char** argv) { return nuvok::app_main(argc, argv); }
