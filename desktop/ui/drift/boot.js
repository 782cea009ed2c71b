// Starts the drift dialog once its document is parsed (module scripts run then).
import { boot } from './main.js';

boot();
