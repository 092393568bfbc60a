export { ApiError } from './apiError';
export { createApiRequest, type ApiRequest, type HttpMethod } from './apiClient';
export { createServerApi, serverApi, apiRequest, type ServerApi } from './serverApi';
export {
  DEFAULT_SERVER_URL,
  serverBaseUrl,
  getAuthToken,
  setAuthToken,
  pageStorage,
  memoryStorage,
  type KeyValueStorage,
} from './settings';
export { checkServerHealth, fetchAbout, fetchAboutRevision, fetchReleaseCheck } from './publicRequests';
export { latestReplyOnly } from './latestReply';
export type * from './records';
