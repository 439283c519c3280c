#include "shell/startup.h"

int main(int argc, char** argv) { return startup::app_main(argc, argv); }
