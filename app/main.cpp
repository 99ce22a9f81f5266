#include "app/ClientStart.h"
#include "sdk/Logger.h"

int main(int argc, char** argv)
{
    // The first record creates the logger.
    LOG_INFO << "START >>>>>>";
    return StartClient(argc, argv);
}
