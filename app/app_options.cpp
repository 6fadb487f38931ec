/*
 * Holds the one shared options record, at its defaults until parsing.
 */
#include "app/app_options.h"

SAppOptions g_appOptions;
