/*
 * Passes the arguments after the program name to Run and returns its status.
 */
#include "recorder.h"

int main(int argc, char** argv) {
    return recorder::Run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
