// Shows the logs view in its own window.
import { showStandalone } from '../shared/standalone-view.js';

await showStandalone('logs');
