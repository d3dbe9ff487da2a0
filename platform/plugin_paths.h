#pragma once
// Where Qt may load plugins from. Qt looks for plugins (platforms/, styles/, platformthemes/…)
// in its own plugin folder and also beside the executable; the launcher's folder is written by
// every update and is the user's own, so a library planted there would run inside the launcher
// with the user's password at hand. Only Qt's own plugin folder counts.

// Call before the application object exists: the platform plugin and the platform theme are
// loaded while it is made. Also drops QT_PLUGIN_PATH for this process (children keep it).
void keepQtPluginsToQtsOwnFolder();
