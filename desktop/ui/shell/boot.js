// Starts the shell once its document is parsed (module scripts run then).
import { start } from './shell.js';

start();
