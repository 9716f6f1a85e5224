/*
 * Hands the command line to RunQueries and exits with its result.
 */
#include "run/run_queries.h"

int main(int argc, char** argv) { return toshokan::RunQueries(argc, argv); }
