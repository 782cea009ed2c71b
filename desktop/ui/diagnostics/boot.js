// Shows the diagnostics view in its own window.
import { showStandalone } from '../shared/standalone-view.js';

await showStandalone('diagnostics');
