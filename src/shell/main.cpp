/*
 * Passes the command line to run and exits with its result.
 */
#include "shell/app.hpp"

int main(int argc, char** argv)
{
    return qb::shell::run(argc, argv);
}
